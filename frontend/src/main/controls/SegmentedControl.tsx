export interface SegmentedControlProps<T extends string> {
  value: T;
  options: readonly (readonly [T, string])[];
  onChange: (value: T) => void;
}

/** One choice among a few values; a click reports its value also when it is already chosen. */
export function SegmentedControl<T extends string>({ value, options, onChange }: SegmentedControlProps<T>) {
  return (
    <div className="flex rounded-lg bg-tint p-0.5">
      {options.map(([option, label]) => (
        <button
          key={option}
          type="button"
          aria-pressed={option === value}
          className={`flex-1 rounded-md py-1.5 text-sm transition ${option === value ? "bg-sheet font-medium shadow-sm" : "text-muted"}`}
          onClick={() => onChange(option)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}
