// Run before every interface test file: after each test, wait out the 35 ms fallback timer of Preact's
// effect scheduler. That timer calls cancelAnimationFrame, which is gone once the test document is torn
// down, so a test file that ends right after an effect would otherwise report an unhandled error.

import { afterEach } from 'vitest';

afterEach(async () => {
  await new Promise((done) => setTimeout(done, 50));
});
