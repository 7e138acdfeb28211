export interface SliderProps {
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  onChange: (value: number) => void;
}

/** A number within bounds; every input event reports, and no number is shown. */
export function Slider({ label, min, max, step, value, onChange }: SliderProps) {
  return (
    <label className="block text-sm font-medium">
      {label}
      <input
        type="range"
        className="mt-1.5 block w-full accent-clay"
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
      />
    </label>
  );
}
