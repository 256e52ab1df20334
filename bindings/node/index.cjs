'use strict';
// tovi: the ToviDLL card reader library from Node.js, over koffi.
//
// The library (libtovi.so.1 on Linux, ToviDLL.dll on Windows) is found beside this package or
// where the system loader looks; the TOVI_LIBRARY variable names another file.

const reader = require('./lib/reader.cjs');
const { ToviError, TrailerKeptError } = require('./lib/errors.cjs');
const { results } = require('./lib/results.cjs');
const { libraryPath } = require('./lib/library.cjs');

module.exports = { ...reader, ToviError, TrailerKeptError, libraryPath, ...results };
