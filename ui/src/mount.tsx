// Puts the page into its root element and starts it.

import { render } from 'preact';
import { hasScreen } from './screens';
import { App } from './shell/App';
import { ShellController } from './shell/controller';

export const kRootMissing = 'The desktop app root element is missing.';

export function mount(document: Document): ShellController {
  const root = document.getElementById('root');
  if (!root) throw new Error(kRootMissing);
  const shell = new ShellController(hasScreen);
  render(<App shell={shell} />, root);
  void shell.start();
  return shell;
}
