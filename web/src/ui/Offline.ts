// The hosted site keeps working offline through its service worker, and says when a new version
// has arrived; the page then reloads into it only when asked, so that no load is cut short.
// A page opened from disk (file://) is offline already and can register no worker.

export interface OfflineHooks {
  /** A new version is installed and waits; `apply` activates it and reloads the page. */
  updateReady: (apply: () => void) => void;
  /** The page will not work offline, in the browser's words. */
  failed: (reason: string) => void;
}

/** How often a page left open all day asks the server for a new version. */
const UpdateCheckMs = 60 * 60 * 1000;

export function offlineAvailable(): boolean {
  return (
    !__ORVANE_SINGLE_FILE__ &&
    'serviceWorker' in navigator &&
    window.isSecureContext &&
    (location.protocol === 'https:' || location.protocol === 'http:')
  );
}

export async function keepOffline(hooks: OfflineHooks): Promise<void> {
  if (!offlineAvailable()) {
    return;
  }
  const container = navigator.serviceWorker;
  let registration: ServiceWorkerRegistration;
  try {
    registration = await container.register('./sw.js');
  } catch (error) {
    hooks.failed(error instanceof Error ? error.message : String(error));
    return;
  }
  let applying = false;
  container.addEventListener('controllerchange', () => {
    if (applying) {
      location.reload();
    }
  });
  const offer = (worker: ServiceWorker) => {
    hooks.updateReady(() => {
      applying = true;
      worker.postMessage({ type: 'activate' });
    });
  };
  // A worker that waits while another controls the page is a new version (the first one
  // takes over at once by itself).
  const watch = (worker: ServiceWorker) => {
    worker.addEventListener('statechange', () => {
      if (worker.state === 'installed' && container.controller) {
        offer(worker);
      }
    });
  };
  if (registration.waiting && container.controller) {
    offer(registration.waiting);
  }
  if (registration.installing) {
    watch(registration.installing);
  }
  registration.addEventListener('updatefound', () => {
    if (registration.installing) {
      watch(registration.installing);
    }
  });
  setInterval(() => {
    registration.update().catch(() => {
      // Offline or the server away: the next check tries again.
    });
  }, UpdateCheckMs);
}
