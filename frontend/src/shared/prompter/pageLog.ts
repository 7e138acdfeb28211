// The page's own log lines, through the shell's log plugin at info level. Not awaited: nothing
// depends on a log line arriving.
interface LoggingShell {
  log?: (level: string, message: string) => Promise<unknown>;
}

export function logInfo(message: string): void {
  const shell = window.__LUMEN_SHELL__ as LoggingShell | undefined;
  shell?.log?.("info", message)?.catch(() => {});
}
