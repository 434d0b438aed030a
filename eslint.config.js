import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";

// The connection core depends on nothing else of the UI.
const coreBoundary = {
  patterns: [
    {
      group: [
        "react",
        "react-dom",
        "react-dom/*",
        "@mui/*",
        "@tanstack/*",
        "react-router",
        "zustand",
        "zustand/*",
      ],
      message: "ui/core is pure: no UI framework imports.",
    },
    {
      group: ["**/stores/**", "**/screens/**", "**/account/**", "**/host/**"],
      message: "ui/core imports nothing from the stores, screens, account client or host bridge.",
    },
  ],
};

export default tseslint.config(
  {
    ignores: [
      "ui/dist/**",
      "build/**",
      "build-*/**",
      "node_modules/**",
      "**/*.min.js",
      "reports/**",
      ".stryker-tmp/**",
    ],
  },
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: {
        projectService: { allowDefaultProject: ["*.js", "*.mjs", "tests/e2e/*.mjs"] },
        tsconfigRootDir: import.meta.dirname,
      },
      globals: { ...globals.browser, ...globals.node },
    },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      "@typescript-eslint/consistent-type-imports": "error",
    },
  },
  {
    files: ["ui/core/**/*.{ts,tsx}"],
    rules: { "no-restricted-imports": ["error", coreBoundary] },
  },
  {
    files: ["**/*.js", "**/*.mjs"],
    ...tseslint.configs.disableTypeChecked,
  },
);
