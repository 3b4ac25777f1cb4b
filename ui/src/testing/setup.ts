// Runs around every interface test file.
//
// Preact runs effects after the next frame, with a 35 ms timer as the fallback that then calls
// cancelAnimationFrame. A timer still pending when a file's tests end would fire after the test
// document is gone, where cancelAnimationFrame no longer exists, and fail the run with an error that
// belongs to no test. Each file therefore waits for such timers before its document is taken down.
import { afterAll } from 'vitest';

afterAll(() => new Promise<void>((resolve) => setTimeout(resolve, 100)));
