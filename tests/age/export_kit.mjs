// node export_kit.mjs KIT_INDEX_JS OUT: writes each vector of the age test
// kit (the module's exports) as OUT/NAME, its header lines, a blank line,
// then the age file itself, inflated where the kit compressed it; and the
// names, one a line, in OUT/index.txt.
import { mkdirSync, writeFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const [indexJs, out] = process.argv.slice(2);
const kit = await import(pathToFileURL(indexJs).href);
mkdirSync(out, { recursive: true });
const names = Object.keys(kit).filter((n) => n !== 'default').sort();
for (const name of names) {
  const vector = Buffer.from(kit[name]);
  const split = vector.indexOf('\n\n');
  const lines = vector.subarray(0, split).toString('utf8').split('\n');
  let body = vector.subarray(split + 2);
  if (lines.includes('compressed: zlib')) body = inflateSync(body);
  const header = lines.filter((l) => !l.startsWith('compressed: ')).join('\n');
  writeFileSync(join(out, name), Buffer.concat([Buffer.from(header + '\n\n'), body]));
}
writeFileSync(join(out, 'index.txt'), names.join('\n') + '\n');
