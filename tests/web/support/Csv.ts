// An RFC 4180 reader, written apart from the page's writer so that the log's CSV is read back
// by other code than made it.

/** The rows of `text`, each line ended by CRLF; text after the last CRLF is an error. */
export function readCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charAt(i);
    if (quoted) {
      if (c === '"' && text.charAt(i + 1) === '"') {
        field += '"';
        i++;
      } else if (c === '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c === '"') {
      quoted = true;
    } else if (c === ',') {
      row.push(field);
      field = '';
    } else if (c === '\r' && text.charAt(i + 1) === '\n') {
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
      i++;
    } else {
      field += c;
    }
  }
  if (quoted || field !== '' || row.length > 0) {
    throw new Error(`CSV not ended by CRLF: ${JSON.stringify(text.slice(-40))}`);
  }
  return rows;
}
