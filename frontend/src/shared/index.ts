// The script both pages import. Everything that is not one page's own code is bundled into this one
// shared chunk (see vite.config.ts), so both pages load the same file and the same style sheet.
import "@fontsource-variable/inter";
import "@fontsource-variable/source-serif-4";
import "../styles.css";

export { api } from "./api";
export type { Appearance, Alignment, FontChoice, ReadingPosition, ScriptView, VoiceStatus } from "./types";
export { invoke, listen, type ShellEvent, type Unlisten } from "./shell";
export { errorText, SOMETHING_WENT_WRONG } from "./errors";
export { queryClient, createQueryClient } from "./query";
export { queryKeys, useScripts, useScript, useScriptToEdit, useSaveScript, useAppearance, useUpdate, useUpdateFailed } from "./queries";
export { useChangedEvents, invalidateChanged } from "./useChangedEvents";
export { textStyle, fontStacks } from "./textStyle";
export { suppressContextMenu } from "./contextMenu";
export { Play, X } from "./icons";
export { Tooltip, type TooltipProps, TOOLTIP_OPEN_DELAY_MS, TOOLTIP_CLOSE_DELAY_MS } from "./Tooltip";
export { placeTooltip, tooltipPosition, type TooltipSide, type AnchorRect, type TooltipPosition } from "./placeTooltip";
export { useVoiceStatus } from "./useVoiceStatus";
export * from "./prompter";
export { mountPage } from "./mount";
