// The samples between the importer's two passes (4 bytes each past the first 2^20: 173 MB for
// 90 minutes) kept in the origin's private file system rather than in memory, as the command
// line keeps them on disk. A folder of the core's file system holds one file, backed by an OPFS
// file opened for synchronous access beforehand (opening is asynchronous, the core's calls are
// not). Where the browser has no such storage for the page (file://, private windows), the
// samples stay in memory.

/** The synchronous access to an OPFS file that dedicated workers have. */
interface SyncAccessHandle {
  read(buffer: ArrayBufferView, options: { at: number }): number;
  write(buffer: ArrayBufferView, options: { at: number }): number;
  truncate(size: number): void;
  getSize(): number;
  close(): void;
}

/** The parts of emscripten's file system that a file system of its own needs. */
export interface EmscriptenFs {
  mkdir(path: string): void;
  mount(type: unknown, options: unknown, path: string): void;
  unmount(path: string): void;
  analyzePath(path: string): { exists: boolean };
  createNode(parent: unknown, name: string, mode: number, dev: number): SpillNode;
  isFile(mode: number): boolean;
  ErrnoError: new (errno: number) => Error;
}

interface SpillNode {
  id: number;
  mode: number;
  node_ops: unknown;
  stream_ops: unknown;
}

interface SpillStream {
  position: number;
}

// emscripten's numbers for the errors.
const ENOENT = 44;
const EINVAL = 28;
const EPERM = 63;
const FolderMode = 0o040777;

/** One file's worth of file system over `access`: the folder takes exactly one new file. */
function spillFileSystem(fs: EmscriptenFs, access: SyncAccessHandle): unknown {
  const attributes = (node: SpillNode) => {
    const size = fs.isFile(node.mode) ? access.getSize() : 4096;
    const epoch = new Date(0);
    return {
      dev: 1,
      ino: node.id,
      mode: node.mode,
      nlink: 1,
      uid: 0,
      gid: 0,
      rdev: 0,
      size,
      atime: epoch,
      mtime: epoch,
      ctime: epoch,
      blksize: 4096,
      blocks: Math.ceil(size / 4096),
    };
  };
  const fileStream = {
    read: (_: SpillStream, buffer: Int8Array, offset: number, length: number, at: number) =>
      access.read(buffer.subarray(offset, offset + length), { at }),
    write: (_: SpillStream, buffer: Int8Array, offset: number, length: number, at: number) =>
      access.write(buffer.subarray(offset, offset + length), { at }),
    llseek: (stream: SpillStream, offset: number, whence: number) => {
      const base = whence === 1 ? stream.position : whence === 2 ? access.getSize() : 0;
      if (base + offset < 0) {
        throw new fs.ErrnoError(EINVAL);
      }
      return base + offset;
    },
  };
  const fileNode = {
    getattr: attributes,
    setattr: (_: SpillNode, attr: { size?: number }) => {
      if (attr.size !== undefined) {
        access.truncate(attr.size);
      }
    },
  };
  let made = false;
  const folderNode = {
    getattr: attributes,
    setattr: () => undefined,
    lookup: () => {
      throw new fs.ErrnoError(ENOENT);
    },
    mknod: (parent: SpillNode, name: string, mode: number, dev: number) => {
      if (made || !fs.isFile(mode)) {
        throw new fs.ErrnoError(EPERM);
      }
      made = true;
      const node = fs.createNode(parent, name, mode, dev);
      node.node_ops = fileNode;
      node.stream_ops = fileStream;
      return node;
    },
    // The importer unlinks its file at once and keeps it open; the OPFS file goes at release.
    unlink: () => undefined,
    readdir: () => ['.', '..'],
  };
  return {
    mount: () => {
      const root = fs.createNode(null, '/', FolderMode, 0);
      root.node_ops = folderNode;
      root.stream_ops = {};
      return root;
    },
  };
}

export interface Spill {
  /** The folder of the core's file system to name as the importer's spill folder. */
  folder: string;
  release(): Promise<void>;
}

const SpillFolder = '/spill';
const SpillName = 'orvane-import-samples';

/** A spill folder for one import, or undefined where the page has no private storage. */
export async function openSpill(fs: EmscriptenFs): Promise<Spill | undefined> {
  let root: FileSystemDirectoryHandle;
  let access: SyncAccessHandle;
  try {
    root = await navigator.storage.getDirectory();
    const file = await root.getFileHandle(SpillName, { create: true });
    const opener = file as unknown as { createSyncAccessHandle(): Promise<SyncAccessHandle> };
    access = await opener.createSyncAccessHandle();
  } catch {
    return undefined;
  }
  access.truncate(0);
  if (!fs.analyzePath(SpillFolder).exists) {
    fs.mkdir(SpillFolder);
  }
  fs.mount(spillFileSystem(fs, access), {}, SpillFolder);
  return {
    folder: SpillFolder,
    release: async () => {
      fs.unmount(SpillFolder);
      access.close();
      await root.removeEntry(SpillName).catch(() => undefined);
    },
  };
}
