export interface ToggleProps {
  label: string;
  on: boolean;
  onChange: (on: boolean) => void;
}

export function Toggle({ label, on, onChange }: ToggleProps) {
  return (
    <label className="flex items-center justify-between py-1.5 text-sm font-medium">
      {label}
      <input type="checkbox" className="size-4 accent-clay" checked={on} onChange={(e) => onChange(e.target.checked)} />
    </label>
  );
}
