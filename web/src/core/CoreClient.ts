// The page's side of the core's worker: each call a promise, with progress on the way.
import type { CoreCall, CoreCalls, CoreReply, CoreRequest } from './CoreProtocol';

interface Pending {
  resolve: (result: unknown) => void;
  reject: (error: Error) => void;
  onProgress?: (fraction: number) => void;
}

export class CoreClient {
  private readonly worker: Worker;
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;

  constructor() {
    this.worker = new Worker(new URL('./core.worker.ts', import.meta.url), { type: 'module' });
    this.worker.onmessage = (event: MessageEvent<CoreReply>) => {
      this.receive(event.data);
    };
    this.worker.onerror = (event) => {
      const error = new Error(`the core's worker failed: ${event.message || 'it did not start'}`);
      for (const call of this.pending.values()) {
        call.reject(error);
      }
      this.pending.clear();
    };
  }

  call<K extends CoreCall>(
    call: K,
    args: CoreCalls[K]['args'],
    options: { onProgress?: (fraction: number) => void; transfer?: Transferable[] } = {},
  ): Promise<CoreCalls[K]['result']> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, {
        resolve: resolve as (result: unknown) => void,
        reject,
        onProgress: options.onProgress,
      });
      const request: CoreRequest<K> = { id, call, args };
      this.worker.postMessage(request, options.transfer ?? []);
    });
  }

  private receive(reply: CoreReply): void {
    const call = this.pending.get(reply.id);
    if (!call) {
      return;
    }
    if (reply.kind === 'progress') {
      call.onProgress?.(reply.fraction);
      return;
    }
    this.pending.delete(reply.id);
    if (reply.kind === 'done') {
      call.resolve(reply.result);
    } else {
      call.reject(new Error(reply.message));
    }
  }
}
