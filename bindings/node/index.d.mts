// Types of the tovi package as an ES module: the same as the CommonJS entry point's, and the
// whole module as the default export.
import * as tovi from './index.js';

export default tovi;
export * from './index.js';
