// The prompter: its view, line model, text style and follow loop.
export { PrompterView, type PrompterViewProps } from "./PrompterView";
export { TextLayout, type LineRect } from "./TextLayout";
export { prompterTextStyle } from "./prompterTextStyle";
export { MIN_READING_LINE_LINES, lineSpacing, readingLineOffset } from "./readingLine";
export { useVoiceFollow, START_WORDS_PER_SECOND, HAND_SCROLL_SETTLE_MS, type VoiceFollowOptions } from "./useVoiceFollow";
