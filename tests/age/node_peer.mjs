// npm's age-encryption as a peer of the age tests, on files:
//   node node_peer.mjs MODULES encrypt (--recipient R | --passphrase-file F) [--armor] IN OUT
//   node node_peer.mjs MODULES decrypt (--identity F | --passphrase-file F) IN OUT
// MODULES: the folder whose node_modules holds age-encryption. Armour is
// told on decryption by its first line, as the age command does.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, mode, ...rest] = process.argv.slice(2);
const age = await import(pathToFileURL(join(modules, 'node_modules/age-encryption/dist/index.js')).href);
const opts = { recipients: [], identities: [], armor: false };
const files = [];
for (let i = 0; i < rest.length; ++i) {
  if (rest[i] === '--recipient') opts.recipients.push(rest[++i]);
  else if (rest[i] === '--identity') opts.identities.push(rest[++i]);
  else if (rest[i] === '--passphrase-file') opts.passphrase = readFileSync(rest[++i], 'utf8').replace(/\r?\n$/, '');
  else if (rest[i] === '--armor') opts.armor = true;
  else files.push(rest[i]);
}
const [input, output] = files;
const data = readFileSync(input);
if (mode === 'encrypt') {
  const e = new age.Encrypter();
  if (opts.passphrase !== undefined) e.setPassphrase(opts.passphrase);
  for (const r of opts.recipients) e.addRecipient(r);
  const sealed = await e.encrypt(data);
  writeFileSync(output, opts.armor ? age.armor.encode(sealed) : sealed);
} else {
  const d = new age.Decrypter();
  if (opts.passphrase !== undefined) d.addPassphrase(opts.passphrase);
  for (const f of opts.identities)
    for (const line of readFileSync(f, 'utf8').split(/\r?\n/))
      if (line.startsWith('AGE-SECRET-KEY-')) d.addIdentity(line.trim());
  const text = data.toString('latin1');
  const sealed = text.trimStart().startsWith('-----BEGIN AGE ENCRYPTED FILE-----') ? age.armor.decode(data.toString('utf8')) : data;
  writeFileSync(output, await d.decrypt(sealed));
}
