// The messages between the page and the core's worker.
import type {
  CheckResult,
  ConvertInput,
  ConvertOptions,
  ConvertResult,
  ColumnPeaks,
  PreparedLoad,
  PreviewResult,
} from './CoreApi';

export interface CoreCalls {
  check: { args: { file: Uint8Array }; result: CheckResult };
  prepareLoad: {
    args: { wav: Uint8Array; search: boolean; decoded: boolean; name: string };
    result: PreparedLoad;
  };
  preview: { args: { wav: Uint8Array; search: boolean }; result: PreviewResult };
  peaks: { args: { device: boolean; span: number; columns: number }; result: ColumnPeaks };
  convert: { args: { input: ConvertInput; options: ConvertOptions }; result: ConvertResult };
  readable: { args: { file: Blob }; result: boolean };
  importFile: {
    args: { file: Blob; name: string; options: ConvertOptions };
    result: ConvertResult;
  };
  maxStreamLength: { args: Record<string, never>; result: number };
}

export type CoreCall = keyof CoreCalls;

export interface CoreRequest<K extends CoreCall = CoreCall> {
  id: number;
  call: K;
  args: CoreCalls[K]['args'];
}

export type CoreReply =
  | { id: number; kind: 'progress'; fraction: number }
  | { id: number; kind: 'done'; result: unknown }
  | { id: number; kind: 'error'; message: string };
