// The right-hand panel that sets how the prompter text looks, with a live preview. It keeps no copy
// of the values: every control shows the cached appearance, which changes once `changed` has
// refetched what the back end stored.
import { api, textStyle, useAppearance, X, type Alignment, type Appearance, type FontChoice } from "../shared";
import { Button } from "./controls/Button";
import { Field } from "./controls/Field";
import { IconButton } from "./controls/IconButton";
import { SegmentedControl } from "./controls/SegmentedControl";
import { Slider } from "./controls/Slider";
import { Toggle } from "./controls/Toggle";

export const PREVIEW_TEXT = "Good morning, and thanks for joining. Today I want to walk you through three ideas.";

const FONTS = [
  ["sans", "Sans"],
  ["serif", "Serif"],
  ["mono", "Mono"],
] as const satisfies readonly (readonly [FontChoice, string])[];

const ALIGNMENTS = [
  ["start", "Left"],
  ["center", "Centre"],
] as const satisfies readonly (readonly [Alignment, string])[];

export function StylePanel({ onClose }: { onClose: () => void }) {
  const { data: appearance } = useAppearance();
  if (appearance === undefined) return null;

  // Every report sends all nine fields, as cached, with the one field replaced.
  const set = <K extends keyof Appearance>(field: K) => (value: Appearance[K]) => {
    api.saveAppearance({ ...appearance, [field]: value }).catch(() => {});
  };
  const reset = () => {
    api.resetAppearance().catch(() => {});
  };

  return (
    <aside className="flex w-80 shrink-0 flex-col border-l border-rule bg-sheet">
      <header data-lumen-drag-region="" className="flex h-14 shrink-0 items-center justify-between pr-3 pl-5">
        <h2 className="font-serif text-xl font-medium">Text style</h2>
        <IconButton label="Close" onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </IconButton>
      </header>
      <div data-testid="style-preview" className="mx-4 h-44 shrink-0 overflow-hidden rounded-lg bg-black py-4">
        <div className="prompter-text" style={{ ...textStyle(appearance), paddingInline: "16px" }}>
          {PREVIEW_TEXT}
        </div>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto px-5 py-5">
        <Field label="Font">
          <SegmentedControl value={appearance.font} options={FONTS} onChange={set("font")} />
        </Field>
        <Field label="Alignment">
          <SegmentedControl value={appearance.align} options={ALIGNMENTS} onChange={set("align")} />
        </Field>
        <Toggle label="Bold" on={appearance.bold} onChange={set("bold")} />
        <Slider label="Text size" min={16} max={120} step={1} value={appearance.font_size} onChange={set("font_size")} />
        <Slider label="Line spacing" min={1} max={2.2} step={0.05} value={appearance.line_height} onChange={set("line_height")} />
        <Slider label="Margins" min={0} max={96} step={1} value={appearance.margin} onChange={set("margin")} />
        <Slider label="Reading line" min={0.1} max={0.7} step={0.01} value={appearance.reading_line} onChange={set("reading_line")} />
        <div>
          <Toggle label="Mirror left to right" on={appearance.mirror_horizontal} onChange={set("mirror_horizontal")} />
          <Toggle label="Flip upside down" on={appearance.mirror_vertical} onChange={set("mirror_vertical")} />
          <p className="mt-1 text-xs text-muted">Mirror the text for a teleprompter with reflective glass.</p>
        </div>
        <Button variant="outline" className="w-full shrink-0" onClick={reset}>
          Reset
        </Button>
      </div>
    </aside>
  );
}
