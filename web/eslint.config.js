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
    files: ['**/tools/**/*.mjs', '**/eslint.config.js'],
    languageOptions: { globals: globals.node },
  },
  {
    files: ['**/sw/**/*.js'],
    languageOptions: { globals: { ...globals.serviceworker } },
  },
);
