import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig, type Plugin } from "vite";

// The window serves the page from its own scheme; same-origin files need no
// CORS mode, and some webviews refuse it for custom schemes.
function plainScriptTags(): Plugin {
  return {
    name: "orbisle-plain-script-tags",
    transformIndexHtml: (html) => html.replace(/ crossorigin(?=[ >])/g, ""),
  };
}

export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  plugins: [react(), tailwindcss(), plainScriptTags()],
  resolve: {
    alias: { "@": fileURLToPath(new URL(".", import.meta.url)) },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The window embeds a fixed set of files: one script, one style sheet.
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        // Stable names: the window embeds these files at build time.
        entryFileNames: "assets/index.js",
        assetFileNames: "assets/[name][extname]",
      },
    },
  },
});
