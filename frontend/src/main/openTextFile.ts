// The open-file dialog of the shell's dialog plugin, for one text file. Answers the chosen path, or
// null when the user cancels.
import { invoke } from "../shared";

const OPTIONS = { multiple: false, filters: [{ name: "Text", extensions: ["txt", "md", "text"] }] };

export async function openTextFile(): Promise<string | null> {
  const answer = await invoke<unknown>("plugin:dialog|open", { options: OPTIONS });
  return typeof answer === "string" ? answer : null;
}
