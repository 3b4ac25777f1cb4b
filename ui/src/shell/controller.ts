// The page shell's state and its transitions: start-up, first administrator set-up, sign-in with
// what it loads for the signed-in person, locking, the section history and the alert line.
//
// It holds no markup, so every transition can be driven and checked without a screen; the
// components only render its state and call its methods.

import { invoke } from '../bridge';
import { failureMessage } from '../failure';
import type { Account, Bootstrap, Catalogue, PrintJob } from '../types';
import { startSection, type SectionId } from './sections';

export type Phase = 'starting' | 'startFailed' | 'setup' | 'signIn' | 'signedIn';

/** The shell's own calls; each is refused while the same one runs. */
export type ShellAction = 'bootstrap' | 'setup' | 'login' | 'lock';

export interface ShellState {
  phase: Phase;
  /** The sentence of a failed start, shown with a way to try again. */
  startError: string | null;
  bootstrap: Bootstrap | null;
  account: Account | null;
  section: SectionId | null;
  /** Sections visited before the current one, oldest first. */
  history: readonly SectionId[];
  /** The rate card, loaded after each sign-in; dropped when the counter is locked. */
  catalogue: Catalogue | null;
  /** Every saved print job, loaded as soon as someone signs in; dropped when locked. */
  printJobs: readonly PrintJob[] | null;
  /**
   * A mobile number that Orders / Pickup searches for when it opens next, asked for by the
   * customer link of an order opened elsewhere; taken once, dropped when the counter is locked.
   */
  orderSearch: string | null;
  /**
   * Counts presses of the open section's own navigation entry. A screen that shows one record in
   * place of its list (an order's detail) returns to the list when it changes.
   */
  listRequests: number;
  error: string | null;
  notice: string | null;
  /** A restore was staged from this page since it loaded. */
  restoreStaged: boolean;
  busy: readonly ShellAction[];
}

export const kHistoryLimit = 20;
export const kPinsDoNotMatch = 'PINs do not match.';
export const kRestoreBanner =
  'A backup restore is staged. Close and reopen Wexlo to apply it; changes are blocked until ' +
  'then. Restoring brings back the accounts and PINs from that backup, including staff who ' +
  'were deactivated since it was made. Check the Staff list in Admin after the restart.';

export function lockFailed(sentence: string): string {
  return `The counter could not be locked: ${sentence}`;
}

export function isBusy(state: ShellState, action: ShellAction): boolean {
  return state.busy.includes(action);
}

export function showsRestoreBanner(state: ShellState): boolean {
  return state.restoreStaged || state.bootstrap?.restorePending === true;
}

/**
 * Where a section's action reports back. It speaks only while the session it was started in
 * lasts: an answer that arrives after the counter was locked or someone else signed in is
 * dropped instead of appearing on the next person's screen.
 */
export interface ActionReport {
  fail(failure: unknown): void;
  notify(notice: string): void;
  /** Whether the session the action started in is still the current one. */
  current(): boolean;
}

const initialState: ShellState = {
  phase: 'starting',
  startError: null,
  bootstrap: null,
  account: null,
  section: null,
  history: [],
  catalogue: null,
  printJobs: null,
  orderSearch: null,
  listRequests: 0,
  error: null,
  notice: null,
  restoreStaged: false,
  busy: [],
};

export class ShellController {
  private state: ShellState = initialState;
  private readonly listeners = new Set<() => void>();
  // Bumped whenever the signed-in person changes, so late answers can tell they are stale.
  private session = 0;
  // Only the newest start-up reply is applied.
  private bootstrapRequest = 0;
  // The catalogue load of the latest sign-in, settled once it has been loaded or has failed.
  private catalogueLoad: Promise<void> = Promise.resolve();

  constructor(private readonly hasScreen: (id: SectionId) => boolean) {}

  getState(): ShellState {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(patch: Partial<ShellState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  private setBusy(action: ShellAction, busy: boolean): void {
    const others = this.state.busy.filter((candidate) => candidate !== action);
    this.set({ busy: busy ? [...others, action] : others });
  }

  private clearAlerts(): void {
    if (this.state.error !== null || this.state.notice !== null) {
      this.set({ error: null, notice: null });
    }
  }

  /** Asks the program what to show first; also the "Try again" of a failed start. */
  async start(): Promise<void> {
    this.set({ phase: 'starting', startError: null, error: null, notice: null });
    const request = ++this.bootstrapRequest;
    this.setBusy('bootstrap', true);
    try {
      const reply = await invoke<Bootstrap>('counter_bootstrap');
      if (request === this.bootstrapRequest) this.applyBootstrap(reply);
    } catch (failure) {
      if (request === this.bootstrapRequest) {
        this.set({ phase: 'startFailed', startError: failureMessage(failure) });
      }
    } finally {
      if (request === this.bootstrapRequest) this.setBusy('bootstrap', false);
    }
  }

  /** "Refresh account list": a failure stays on the sign-in form as an error. */
  async refreshAccounts(): Promise<void> {
    if (isBusy(this.state, 'bootstrap')) return;
    this.clearAlerts();
    await this.reloadBootstrap();
  }

  private async reloadBootstrap(): Promise<void> {
    const request = ++this.bootstrapRequest;
    const session = this.session;
    this.setBusy('bootstrap', true);
    try {
      const reply = await invoke<Bootstrap>('counter_bootstrap');
      if (request === this.bootstrapRequest && session === this.session) {
        this.applyBootstrap(reply);
      }
    } catch (failure) {
      if (request === this.bootstrapRequest && session === this.session) {
        this.set({ error: failureMessage(failure) });
      }
    } finally {
      if (request === this.bootstrapRequest) this.setBusy('bootstrap', false);
    }
  }

  private applyBootstrap(reply: Bootstrap): void {
    const account = reply.authenticated ? reply.account : null;
    if (account) {
      if (this.state.phase === 'signedIn' && this.state.account?.id === account.id) {
        this.set({ bootstrap: reply, account });
      } else {
        this.signIn(account, reply);
      }
      return;
    }
    if (this.state.phase === 'signedIn') this.session++;
    this.set({
      phase: reply.setupRequired ? 'setup' : 'signIn',
      startError: null,
      bootstrap: reply,
      account: null,
      section: null,
      history: [],
      catalogue: null,
      printJobs: null,
      orderSearch: null,
    });
  }

  private signIn(account: Account, reply: Bootstrap | null = this.state.bootstrap): void {
    this.session++;
    this.set({
      phase: 'signedIn',
      startError: null,
      bootstrap: reply,
      account,
      section: startSection(account.role, this.hasScreen),
      history: [],
      catalogue: null,
      printJobs: null,
      orderSearch: null,
    });
    // Each is loaded once a screen that shows it exists; before that nothing reads it, and its
    // command may not be part of the program yet.
    this.catalogueLoad = this.hasScreen('new-order')
      ? this.loadForSession<Catalogue>('counter_get_catalogue', (catalogue) => ({ catalogue }))
      : Promise.resolve();
    if (this.hasScreen('print-queue')) {
      void this.loadForSession<PrintJob[]>('counter_list_print_jobs', (printJobs) => ({
        printJobs,
      }));
    }
  }

  /** One load of the signed-in session; its answer is dropped once the session has ended. */
  private async loadForSession<T>(
    command: string,
    keep: (result: T) => Partial<ShellState>,
  ): Promise<void> {
    const session = this.session;
    try {
      const result = await invoke<T>(command);
      if (session === this.session) this.set(keep(result));
    } catch (failure) {
      if (session === this.session) this.set({ error: failureMessage(failure) });
    }
  }

  /** Creates the first administrator, who is then signed in without a second sign-in. */
  async setupAdmin(fullName: string, pin: string, pinAgain: string): Promise<boolean> {
    if (isBusy(this.state, 'setup')) return false;
    this.clearAlerts();
    if (pin !== pinAgain) {
      this.set({ error: kPinsDoNotMatch });
      return false;
    }
    const created = await this.signInThrough('setup', () =>
      invoke<Account>('counter_setup_admin', { input: { fullName, pin } }),
    );
    if (!created) return false;
    const session = this.session;
    await this.catalogueLoad;
    // The first reply had no accounts and no session; fetch the list and the warning again,
    // unless the counter was locked meanwhile.
    if (session === this.session) await this.reloadBootstrap();
    return true;
  }

  async login(userId: string, pin: string): Promise<boolean> {
    if (isBusy(this.state, 'login')) return false;
    this.clearAlerts();
    return this.signInThrough('login', () => invoke<Account>('counter_login', { userId, pin }));
  }

  /**
   * Signs in the account that the call answers with, the action marked busy meanwhile. The mark
   * is cleared and the account signed in in one step, so no second press fits in between; a
   * failure goes to the alert line.
   */
  private async signInThrough(
    action: 'setup' | 'login',
    call: () => Promise<Account>,
  ): Promise<boolean> {
    this.setBusy(action, true);
    let account: Account;
    try {
      account = await call();
    } catch (failure) {
      this.set({ error: failureMessage(failure) });
      return false;
    } finally {
      this.setBusy(action, false);
    }
    this.signIn(account);
    return true;
  }

  /** Signs out; on failure nothing but the alert line changes. */
  async lock(): Promise<void> {
    if (isBusy(this.state, 'lock')) return;
    this.clearAlerts();
    this.setBusy('lock', true);
    try {
      await invoke('counter_lock');
    } catch (failure) {
      this.set({ error: lockFailed(failureMessage(failure)) });
      return;
    } finally {
      this.setBusy('lock', false);
    }
    this.session++;
    this.set({
      account: null,
      section: null,
      history: [],
      catalogue: null,
      printJobs: null,
      orderSearch: null,
    });
    await this.start();
  }

  navigate(id: SectionId): void {
    const { section, history } = this.state;
    if (section === id) {
      this.set({ listRequests: this.state.listRequests + 1 });
      return;
    }
    const visited = section === null ? history : [...history, section];
    this.set({
      section: id,
      history: visited.slice(-kHistoryLimit),
      error: null,
      notice: null,
    });
  }

  back(): void {
    const { history } = this.state;
    if (history.length === 0) return;
    this.set({
      section: history[history.length - 1],
      history: history.slice(0, -1),
      error: null,
      notice: null,
    });
  }

  /** Opens Orders / Pickup searching for the orders of this mobile number. */
  searchOrdersByPhone(phone: string): void {
    this.set({ orderSearch: phone });
    this.navigate('orders');
  }

  /**
   * The search asked for by `searchOrdersByPhone`, once: Orders / Pickup takes it as it opens, so
   * opening the section again later starts with an empty search. No screen shows the request
   * itself, so taking it notifies no one (it may happen while a screen renders).
   */
  takeOrderSearch(): string | null {
    const phone = this.state.orderSearch;
    if (phone !== null) this.state = { ...this.state, orderSearch: null };
    return phone;
  }

  /** Starts an action of a section: clears the alert line and returns where to report. */
  beginAction(): ActionReport {
    this.clearAlerts();
    const session = this.session;
    const current = () => session === this.session;
    return {
      current,
      fail: (failure) => {
        if (current()) this.set({ error: failureMessage(failure) });
      },
      notify: (notice) => {
        if (current()) this.set({ notice });
      },
    };
  }

  /** The rate card editor saved: its answer is the catalogue that new orders use from now on. */
  replaceCatalogue(catalogue: Catalogue): void {
    this.set({ catalogue });
  }

  /** The restore screen staged a restore: the banner stays until the page is reloaded. */
  markRestoreStaged(): void {
    this.set({ restoreStaged: true });
  }
}
