// The chosen file read through WORKERFS in windows of a mebibyte. The importer's decoders ask
// for a few hundred bytes at a time (an MP3 frame), and each WORKERFS read is a slice of the
// file read synchronously through the browser: one window serves thousands of them. Memory
// stays one window, whatever the file's length.

/** The part of a WORKERFS node and stream that the reads use. */
interface Stream {
  node: { size: number; contents: Blob };
}
type Read = (
  stream: Stream,
  buffer: Uint8Array,
  offset: number,
  length: number,
  position: number,
) => number;

const WindowSize = 1 << 20;

/** Makes WORKERFS (`workerfs`, the module's FS.filesystems.WORKERFS) read in windows. */
export function readInWindows(workerfs: unknown, readSync: (blob: Blob) => ArrayBuffer): void {
  const operations = (workerfs as { stream_ops: { read: Read } }).stream_ops;
  const plain = operations.read;
  let window: { node: Stream['node']; start: number; bytes: Uint8Array } | undefined;
  operations.read = (stream, buffer, offset, length, position) => {
    const node = stream.node;
    if (length >= WindowSize) {
      return plain(stream, buffer, offset, length, position);
    }
    if (position >= node.size) {
      return 0;
    }
    const held =
      window?.node === node &&
      position >= window.start &&
      (position + length <= window.start + window.bytes.length ||
        window.start + window.bytes.length >= node.size);
    if (!held || !window) {
      const bytes = new Uint8Array(readSync(node.contents.slice(position, position + WindowSize)));
      window = { node, start: position, bytes };
    }
    const from = position - window.start;
    const part = window.bytes.subarray(from, Math.min(from + length, window.bytes.length));
    buffer.set(part, offset);
    return part.length;
  };
}
