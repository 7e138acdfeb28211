// The error line floating above the window's bottom edge; it stays until clicked.
export function Toast({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  return (
    <button
      type="button"
      className="fixed bottom-6 left-1/2 z-40 -translate-x-1/2 rounded-lg bg-ink px-4 py-2.5 text-sm text-paper shadow-lg"
      onClick={onDismiss}
    >
      {text}
    </button>
  );
}
