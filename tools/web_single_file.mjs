// Makes vonar.html, the browser build in one file that opens from disk: the
// site's page with each of its scripts put inside it, the program's script
// the one built with its module inside (emscripten's SINGLE_FILE), the
// scripts the site loads only in a learning environment put where the page
// says ("<!-- vonar.html carries here: FILE ... -->"), and the page's parts
// marked data-site-only (the early download of vonar.wasm) left out.
//
//   node tools/web_single_file.mjs INDEX_HTML SITE_DIR PROGRAM_JS OUT_HTML
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [indexFile, siteDir, programFile, outFile] = process.argv.slice(2);
if (!indexFile || !siteDir || !programFile || !outFile) {
  console.error('usage: web_single_file.mjs INDEX_HTML SITE_DIR PROGRAM_JS OUT_HTML');
  process.exit(2);
}

// A script's text inside <script>: "</script" would end the element early
// (in a string or a regular expression, "<\/" means the same).
function inline(text) {
  return text.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
}

let page = readFileSync(indexFile, 'utf8');
page = page.replace(/<script data-site-only>[\s\S]*?<\/script>\n?/g, '');
page = page.replace(/<link [^>]*data-site-only>\n?/g, '');
page = page.replace(/<!-- vonar\.html carries here: ([^>]*?) -->/g, (_, files) => files.trim().split(/\s+/)
  .map((source) => `<script src="${source}"></script>`).join('\n'));
let program = false;
page = page.replace(/<script src="([^"]+)"><\/script>/g, (_, source) => {
  const file = source === 'vonar.js' ? programFile : join(siteDir, source);
  const text = readFileSync(file, 'utf8');
  if (source === 'vonar.js') program = text.includes('data:application/octet-stream;base64,');
  return `<script>\n${inline(text)}\n</script>`;
});
if (!program || /<script src=|data-site-only/.test(page)) {
  console.error('web_single_file: the page does not load its scripts as expected');
  process.exit(1);
}
writeFileSync(`${outFile}.part`, page);
renameSync(`${outFile}.part`, outFile);
