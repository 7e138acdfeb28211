// Values the native side sends to the pages, as they arrive in command answers and event payloads.

/** What voice tracking is doing; `failed` and `mic_failed` carry the user text to show. */
export type VoiceStatus =
  | { state: "idle" }
  | { state: "loading" }
  | { state: "ready" }
  | { state: "listening" }
  | { state: "failed"; message: string }
  | { state: "mic_failed"; message: string };

/** A stored script as the pages see it: its four stored fields, then the two derived ones. */
export interface ScriptView {
  id: string;
  title: string;
  body: string;
  updated_ms: number;
  display_title: string;
  word_count: number;
}

export type FontChoice = "sans" | "serif" | "mono";
export type Alignment = "start" | "center";

/** How the prompter text looks; the keys stay snake_case, as stored. */
export interface Appearance {
  font_size: number;
  line_height: number;
  margin: number;
  font: FontChoice;
  align: Alignment;
  bold: boolean;
  mirror_horizontal: boolean;
  mirror_vertical: boolean;
  reading_line: number;
}

/** The `position` event of the listening worker. */
export interface ReadingPosition {
  script_id: string;
  word: number;
  offset: number;
  generation: number;
}
