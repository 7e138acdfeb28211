// The editor's autosave: an edit waits for SAVE_DELAY_MS of quiet, then the whole title and body go
// out in one save. Typing that goes on without a pause is saved too, once it has waited
// SAVE_LONGEST_WAIT_MS, so a crash takes at most about that much of it. Each save carries the complete
// edit, so saves need no ordering among themselves.

export const SAVE_DELAY_MS = 400;
export const SAVE_LONGEST_WAIT_MS = 2000;

export interface Edit {
  title: string;
  body: string;
}

export class Autosave {
  private pending: Edit | null = null;
  private quietTimer: ReturnType<typeof setTimeout> | undefined;
  // Armed by the first edit since the last save went out; later edits leave it running.
  private longestWaitTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly save: (edit: Edit) => Promise<unknown>) {}

  /** Records the latest title and body and starts the quiet period again. */
  edit(title: string, body: string): void {
    this.pending = { title, body };
    const send = () => {
      this.flush().catch(() => {});
    };
    clearTimeout(this.quietTimer);
    this.quietTimer = setTimeout(send, SAVE_DELAY_MS);
    this.longestWaitTimer ??= setTimeout(send, SAVE_LONGEST_WAIT_MS);
  }

  /** Sends the pending edit now; settles when its save has answered (at once when none is pending). */
  flush(): Promise<void> {
    this.cancelTimers();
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
    this.cancelTimers();
    this.pending = null;
  }

  private take(): Edit | null {
    const edit = this.pending;
    this.pending = null;
    return edit;
  }

  private cancelTimers(): void {
    clearTimeout(this.quietTimer);
    clearTimeout(this.longestWaitTimer);
    this.quietTimer = undefined;
    this.longestWaitTimer = undefined;
  }
}
