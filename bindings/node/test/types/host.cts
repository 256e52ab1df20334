// The same through require; tsc checks it, nothing runs it.
import tovi = require('tovi');

export async function uidOf(port: string): Promise<string | null> {
  const reader = new tovi.Reader(port);
  await reader.open();
  try {
    return await reader.findCard(tovi.REQUEST_ALL);
  } catch (error) {
    return error instanceof tovi.ToviError ? error.code : null;
  } finally {
    await reader.close();
  }
}
