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
  /** The latest line of the running action, by the device it names ('' for none). */
  private readonly latest = new Map<string, string>();

  constructor(private readonly regions: Record<Step, HTMLElement>) {}

  /** An action of `step` starts: its region shows nothing until the action says something. */
  begin(step: Step): void {
    this.step = step;
    this.latest.clear();
    this.regions[step].replaceChildren();
  }

  /** A line of the Information panel; Info and Error lines are the running action's result. */
  note(line: string): void {
    const found = /^(.*?: )?((?:Info|Error): .*)$/.exec(line.trim());
    if (!this.step || !found) {
      return;
    }
    // The latest line of each device last, so that the region reads in the order things happened.
    const device = found[1] ?? '';
    this.latest.delete(device);
    this.latest.set(device, line.trim());
    this.render(this.step, [...this.latest.values()]);
  }

  /** Shows `lines` as the result of `step`, whichever action runs. */
  set(step: Step, lines: string[]): void {
    const shown = lines.map((line) => line.trim());
    if (step === this.step) {
      // The running action's later lines come after these.
      this.latest.clear();
      shown.forEach((line, i) => this.latest.set(`set ${String(i)}`, line));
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
