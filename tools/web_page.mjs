// Makes the site's index.html: the page as written, with the title screen
// as the program first draws it put inside the element that waits for it
// (<script id="vonar-title-picture" type="text/plain">), so that the page
// can show the title while the program still loads. The picture comes from
// the title tool (tools/title_picture.cpp, built for node), run here.
//
//   node tools/web_page.mjs INDEX_HTML TITLE_TOOL_JS OUT_HTML
import { execFileSync } from 'node:child_process';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';

const [indexFile, titleTool, outFile] = process.argv.slice(2);
if (!indexFile || !titleTool || !outFile) {
  console.error('usage: web_page.mjs INDEX_HTML TITLE_TOOL_JS OUT_HTML');
  process.exit(2);
}

// Its colours as it prints them, its runs of one colour from hexadecimal
// to base64, which the page decodes with atob.
const printed = /^([0-9a-f]{96}) ((?:[0-9a-f]{2})+)$/.exec(
  execFileSync(process.execPath, [titleTool], { encoding: 'utf8' }).trim());
if (!printed) {
  console.error('web_page: the title tool did not print a picture');
  process.exit(1);
}
const picture = `${printed[1]} ${Buffer.from(printed[2], 'hex').toString('base64')}`;
const empty = '<script id="vonar-title-picture" type="text/plain"></script>';
const page = readFileSync(indexFile, 'utf8');
if (page.split(empty).length !== 2) {
  console.error(`web_page: ${indexFile} has no single ${empty}`);
  process.exit(1);
}
writeFileSync(`${outFile}.part`, page.replace(empty,
  `<script id="vonar-title-picture" type="text/plain">${picture}</script>`));
renameSync(`${outFile}.part`, outFile);
