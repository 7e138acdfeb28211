// The inline style of the prompter's text element: the one text style the main window's preview
// draws too.
export { textStyle as prompterTextStyle } from "../textStyle";
