// The notice that a new version of the site is ready, with the button that reloads into it.

export function showUpdate(notice: HTMLElement, apply: () => void): void {
  const button = notice.querySelector('button');
  if (!button) {
    return;
  }
  button.onclick = () => {
    button.disabled = true;
    apply();
  };
  button.disabled = false;
  notice.hidden = false;
}
