// The editor's autosave: an edit waits for SAVE_DELAY_MS of quiet, then the whole title and body go
// out in one save. Each save carries the complete edit, so saves need no ordering among themselves.

export const SAVE_DELAY_MS = 400;

export interface Edit {
  title: string;
  body: string;
}

export class Autosave {
  private pending: Edit | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly save: (edit: Edit) => Promise<unknown>,
    private readonly delayMs: number = SAVE_DELAY_MS,
  ) {}

  /** Records the latest title and body and starts the quiet period again. */
  edit(title: string, body: string): void {
    this.pending = { title, body };
    this.cancelTimer();
    this.timer = setTimeout(() => {
      this.flush().catch(() => {});
    }, this.delayMs);
  }

  /** Sends the pending edit now; settles when its save has answered (at once when none is pending). */
  flush(): Promise<void> {
    this.cancelTimer();
    const edit = this.take();
    if (edit === null) return Promise.resolve();
    return this.save(edit).then(() => undefined);
  }

  /** The editor goes away: send what is pending without waiting for the answer. */
  close(): void {
    this.flush().catch(() => {});
  }

  /** Forgets the pending edit unsent (the script is being deleted). */
  drop(): void {
    this.cancelTimer();
    this.pending = null;
  }

  private take(): Edit | null {
    const edit = this.pending;
    this.pending = null;
    return edit;
  }

  private cancelTimer(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
  }
}
