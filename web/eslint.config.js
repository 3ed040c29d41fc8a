// Lint for the page's TypeScript, its tools and its tests: typescript-eslint's strict rules,
// with the type checker.
import js from '@eslint/js';
import globals from 'globals';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['**/node_modules/**'] },
  js.configs.recommended,
  {
    files: ['**/*.ts'],
    extends: [...tseslint.configs.strictTypeChecked],
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      '@typescript-eslint/restrict-template-expressions': ['error', { allowNumber: true }],
    },
  },
  {
    files: ['**/tools/**/*.mjs', '**/tests/vm/*.mjs', '**/eslint.config.js'],
    // Node scripts that also hand functions to a page, which run there.
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ['**/sw/**/*.js'],
    languageOptions: { globals: { ...globals.serviceworker } },
  },
);
