// What the page shows until the program has said whom to sign in: the wait and a failed start.

import { useEffect, useRef } from 'preact/hooks';

export function StartLoading() {
  return (
    <div class="centre" data-testid="start-loading">
      <p class="muted">Opening local counter…</p>
    </div>
  );
}

interface FailedProps {
  sentence: string;
  busy: boolean;
  onRetry: () => void;
}

export function StartFailed({ sentence, busy, onRetry }: FailedProps) {
  const retry = useRef<HTMLButtonElement>(null);
  useEffect(() => retry.current?.focus(), []);
  return (
    <div class="centre">
      <div class="card" data-testid="start-failed">
        <h1 class="product">Wexlo</h1>
        <p class="alert alert-error" role="alert" data-testid="start-error">
          {sentence}
        </p>
        <button
          type="button"
          class="primary"
          ref={retry}
          disabled={busy}
          onClick={onRetry}
          data-testid="start-retry"
        >
          Try again
        </button>
      </div>
    </div>
  );
}
