// The page's root: picks the screen of the shell's phase.

import type { ShellController } from './controller';
import { SetupForm } from './SetupForm';
import { SignInForm } from './SignInForm';
import { StartFailed, StartLoading } from './StartScreen';
import { useShellState } from './useShell';
import { Workspace } from './Workspace';

export function App({ shell }: { shell: ShellController }) {
  const state = useShellState(shell);
  switch (state.phase) {
    case 'starting':
      return <StartLoading />;
    case 'startFailed':
      return (
        <StartFailed
          sentence={state.startError ?? ''}
          busy={state.busy.includes('bootstrap')}
          onRetry={() => void shell.start()}
        />
      );
    case 'setup':
      return <SetupForm shell={shell} state={state} />;
    case 'signIn':
      return <SignInForm shell={shell} state={state} />;
    case 'signedIn':
      return state.account ? (
        <Workspace shell={shell} state={state} account={state.account} />
      ) : null;
  }
}
