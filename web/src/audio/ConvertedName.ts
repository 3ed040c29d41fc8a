// The name Convert gives its result, as orvane-cli convert names it beside the source.

/** The name without its extension, "_8k.wav" appended: "hello.mp3" -> "hello_8k.wav". */
export function convertedName(name: string): string {
  const dot = name.lastIndexOf('.');
  return (dot > 0 ? name.slice(0, dot) : name) + '_8k.wav';
}
