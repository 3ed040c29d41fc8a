// The latest result of each step, shown beside the action that caused it: the Info and Error
// lines the action adds to the Information panel, one per device for Load all.

export type Step = 'devices' | 'sound' | 'convert' | 'load';

/** A line that reports a failure: an error, or a transfer that ended early. */
export function isFailure(line: string): boolean {
  const text = line.trim();
  return /(?:^|: )Error: /.test(text) || /(?:^|: )Info: Operation terminated$/.test(text);
}

export class StepResults {
  private step: Step | undefined;
  /** The latest line of each step's running action, by the device it names ('' for none). */
  private readonly latest = new Map<Step, Map<string, string>>();

  constructor(private readonly regions: Record<Step, HTMLElement>) {}

  /** An action of `step` starts: its region shows nothing until the action says something. */
  begin(step: Step): void {
    this.step = step;
    this.latest.set(step, new Map());
    this.regions[step].replaceChildren();
  }

  /**
   * A line of the Information panel; Info and Error lines are the running action's result. A
   * line that names a device comes from a load: station mode's loads report beside Load
   * whichever action runs meanwhile.
   */
  note(line: string): void {
    const text = line.trim();
    const at = text.search(/(?:^|: )(?:Info|Error): /);
    if (at < 0) {
      return;
    }
    const device = /^(?:Info|Error): /.test(text) ? '' : text.slice(0, at + 2);
    const step = device ? 'load' : this.step;
    if (!step) {
      return;
    }
    const latest = this.latest.get(step) ?? new Map<string, string>();
    this.latest.set(step, latest);
    // The latest line of each device last, so that the region reads in the order things happened.
    latest.delete(device);
    latest.set(device, text);
    this.render(step, [...latest.values()]);
  }

  /** Shows `lines` as the result of `step`, whichever action runs. */
  set(step: Step, lines: string[]): void {
    const shown = lines.map((line) => line.trim());
    if (step === this.step) {
      // The running action's later lines come after these.
      this.latest.set(step, new Map(shown.map((line, i) => [`set ${String(i)}`, line])));
    }
    this.render(step, shown);
  }

  private render(step: Step, lines: string[]): void {
    this.regions[step].replaceChildren(
      ...lines.map((line) => {
        const item = document.createElement('span');
        item.className = isFailure(line) ? 'line error' : 'line';
        item.textContent = line;
        return item;
      }),
    );
  }
}
