// Build of the interface that the desktop program embeds and serves under its own scheme.
//
// The page is loaded from a custom-scheme origin with a content security policy of
// script-src 'self', so the output must be one module bundle and one style sheet, addressed
// relative to the page, with nothing inline and nothing fetched behind the page's back.
/// <reference types="vitest/config" />
import { defineConfig } from 'vite';

export default defineConfig({
  base: './',
  oxc: {
    jsx: { runtime: 'automatic', importSource: 'preact' },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    modulePreload: { polyfill: false },
    sourcemap: false,
    rolldownOptions: {
      output: { codeSplitting: false },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/testing/settleEffects.ts'],
  },
});
