// Values the native side sends to the pages, as they arrive in command answers and event payloads.

/** What voice tracking is doing; `failed` and `mic_failed` carry the user text to show. */
export type VoiceStatus =
  | { state: "idle" }
  | { state: "loading" }
  | { state: "ready" }
  | { state: "listening" }
  | { state: "failed"; message: string }
  | { state: "mic_failed"; message: string };
