// The command client: one member per native command, each passing the command's name and its named
// arguments to the shell and returning the shell's promise unchanged. No caching, retry, time-out or
// conversion happens here; callers decide what a failure means to them.
import { invoke } from "./shell";
import type { VoiceStatus } from "./types";

export const api = {
  voiceStatus: () => invoke<VoiceStatus>("voice_status", {}),
};
