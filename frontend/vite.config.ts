/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

// Each page's own code lives in its folder (or is its entry file); every other module, libraries
// included, goes into the one shared chunk. The program embeds exactly three scripts, so no other
// chunk may appear: a module of one page imported by the other would make one, and the embedding
// step refuses such a build.
const pageOwn = [
  here("./index.html"),
  here("./overlay.html"),
  here("./src/main.tsx"),
  here("./src/overlay.tsx"),
  here("./src/main/"),
  here("./src/overlay/"),
];

function sharedChunk(id: string): string | undefined {
  if (pageOwn.some((prefix) => id.startsWith(prefix))) return undefined;
  return "styles";
}

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Fonts must stay files: the pages' policy allows fonts from the program's own origin only,
    // not as data: addresses.
    assetsInlineLimit: 0,
    // WebKit supports module preload itself; the polyfill would only add code.
    modulePreload: { polyfill: false },
    sourcemap: false,
    reportCompressedSize: false,
    rollupOptions: {
      input: { main: here("./index.html"), overlay: here("./overlay.html") },
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        manualChunks: sharedChunk,
      },
    },
  },
  server: { port: 1430, strictPort: true, host: "127.0.0.1" },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
