// The alert line at the top of a form or section: the last failure and the last notice.

interface Props {
  error: string | null;
  notice: string | null;
}

export function AlertLine({ error, notice }: Props) {
  if (error === null && notice === null) return null;
  return (
    <div class="alert-line">
      {error !== null && (
        <p class="alert alert-error" role="alert" data-testid="alert-error">
          {error}
        </p>
      )}
      {notice !== null && (
        <p class="alert alert-notice" role="status" data-testid="alert-notice">
          {notice}
        </p>
      )}
    </div>
  );
}
