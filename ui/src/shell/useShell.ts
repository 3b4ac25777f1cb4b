// Hook that re-renders a component whenever the shell's state changes.

import { useEffect, useState } from 'preact/hooks';
import type { ShellController, ShellState } from './controller';

export function useShellState(shell: ShellController): ShellState {
  const [state, setState] = useState(() => shell.getState());
  useEffect(() => {
    const update = () => setState(shell.getState());
    // The state may have moved on between the first render and this subscription.
    update();
    return shell.subscribe(update);
  }, [shell]);
  return state;
}
