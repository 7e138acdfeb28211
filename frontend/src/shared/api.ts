// The command client: one member per native command, each passing the command's name and its named
// arguments to the shell and returning the shell's promise unchanged. No caching, retry, time-out or
// conversion happens here; callers decide what a failure means to them.
import { invoke } from "./shell";
import type { Appearance, ScriptView, VoiceStatus } from "./types";

export const api = {
  scripts: () => invoke<ScriptView[]>("scripts", {}),
  script: (id: string) => invoke<ScriptView>("script", { id }),
  createScript: () => invoke<ScriptView>("create_script", {}),
  saveScript: (id: string, title: string, body: string) => invoke<ScriptView>("save_script", { id, title, body }),
  deleteScript: (id: string) => invoke<null>("delete_script", { id }),
  importFile: (path: string) => invoke<ScriptView>("import_file", { path }),
  appearance: () => invoke<Appearance>("appearance", {}),
  saveAppearance: (appearance: Appearance) => invoke<Appearance>("save_appearance", { appearance }),
  resetAppearance: () => invoke<Appearance>("reset_appearance", {}),
  updateReady: () => invoke<string | null>("update_ready", {}),
  updateRestart: () => invoke<null>("update_restart", {}),
  updateFailed: () => invoke<string | null>("update_failed", {}),
  voicePrepare: (scriptId: string) => invoke<null>("voice_prepare", { scriptId }),
  voiceListen: (offset: number) => invoke<number>("voice_listen", { offset }),
  voicePause: () => invoke<null>("voice_pause", {}),
  voiceSeek: (offset: number) => invoke<number>("voice_seek", { offset }),
  voiceStatus: () => invoke<VoiceStatus>("voice_status", {}),
  pacerStart: (lineHeight: number, position: number, readingSpeed: number) =>
    invoke<null>("pacer_start", { lineHeight, position, readingSpeed }),
  pacerReaderAt: (at: number, nowMs: number) => invoke<null>("pacer_reader_at", { at, nowMs }),
  pacerTick: (nowMs: number) => invoke<number | null>("pacer_tick", { nowMs }),
  pacerReset: (position: number) => invoke<null>("pacer_reset", { position }),
  pacerRelayout: (lineHeight: number, position: number, readerAt: number, scale: number) =>
    invoke<null>("pacer_relayout", { lineHeight, position, readerAt, scale }),
  pacerStop: () => invoke<null>("pacer_stop", {}),
  overlayOpen: (scriptId: string) => invoke<null>("overlay_open", { scriptId }),
  overlayClose: () => invoke<null>("overlay_close", {}),
  overlayScript: () => invoke<string | null>("overlay_script", {}),
};
