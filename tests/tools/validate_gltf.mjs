// Validates glTF files with the Khronos glTF validator (npm gltf-validator):
//   node validate_gltf.mjs VALIDATOR_FOLDER FILE...
// prints each file's counts of errors and warnings (and the errors), and
// exits 1 when any file has an error.
import { createRequire } from 'node:module';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

const [folder, ...files] = process.argv.slice(2);
const validator = createRequire(path.join(path.resolve(folder), 'x.js'))('gltf-validator');
let failed = false;
for (const file of files) {
  const report = await validator.validateBytes(new Uint8Array(await readFile(file)), {
    uri: file,
    externalResourceFunction: (uri) => readFile(path.join(path.dirname(file), decodeURIComponent(uri))),
  });
  const { numErrors, numWarnings, messages } = report.issues;
  console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings`);
  for (const m of messages) if (m.severity <= 1) console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer ?? ''}: ${m.message}`);
  if (numErrors > 0) failed = true;
}
process.exit(failed ? 1 : 0);
