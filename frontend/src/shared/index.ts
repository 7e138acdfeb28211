// The script both pages import. Everything that is not one page's own code is bundled into this one
// shared chunk (see vite.config.ts), so both pages load the same file and the same style sheet.
import "@fontsource-variable/inter";
import "@fontsource-variable/source-serif-4";
import "../styles.css";

export { queryClient } from "./query";
export { mountPage } from "./mount";
