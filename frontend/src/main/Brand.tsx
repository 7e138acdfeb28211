// The sidebar's mark and name. The mark keeps its own colours in both schemes.
export function Brand() {
  return (
    <div className="flex items-center gap-2.5">
      <svg aria-hidden="true" className="size-7 shrink-0" viewBox="100 100 824 824">
        <rect x="100" y="100" width="824" height="824" rx="185.4" fill="#101014" />
        <rect x="283.1" y="351.8" width="457.8" height="57.2" fill="#FFFFFF" />
        <rect x="283.1" y="489.1" width="457.8" height="57.2" fill="#FFC83D" />
        <rect x="283.1" y="626.4" width="320.4" height="57.2" fill="#FFFFFF" fillOpacity="0.4" />
      </svg>
      <span className="font-serif text-[22px] font-semibold leading-7">
        Lumenscrivet<span className="text-clay">.</span>
      </span>
    </div>
  );
}
