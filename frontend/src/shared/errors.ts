// The text a page shows for a failed call. The program's commands fail with a message string meant
// for the user, shown as it is (also when empty); anything else is not meant for the user.
export const SOMETHING_WENT_WRONG = "Something went wrong.";

export function errorText(failure: unknown): string {
  return typeof failure === "string" ? failure : SOMETHING_WENT_WRONG;
}
