/// <reference types="vite/client" />

/** True in the build that becomes the one file to open from disk (scripts/web --release). */
declare const __ORVANE_SINGLE_FILE__: boolean;
