// A host written against the declarations as an ES module; tsc checks it, nothing runs it.
import tovi, { KeyType, Reader, ToviError, TrailerKeptError, TOVI_E_NO_REPLY, accessReport } from 'tovi';

export async function transaction(port: string): Promise<number> {
  const reader = await new Reader(port, { baud: 9600 }).open();
  const frames: Buffer[] = [];
  await reader.setTrace(({ direction, frame, seconds }) => {
    if (direction === tovi.TOVI_TRACE_REQUEST && seconds > 0) frames.push(frame);
  });
  try {
    const uid: string = await reader.login(1, tovi.TRANSPORT_KEY, KeyType.A);
    const block: Buffer = await reader.readBlock(4);
    await reader.writeBlock(4, block, { allowTrailer: false });
    await reader.loadKey(1, 'FFFFFFFFFFFF', { keyType: KeyType.B, eeprom: true });
    await reader.initValue(5, 100);
    await reader.addValue(5, 25);
    const eeprom: Buffer = await reader.readEeprom(0x40, 3);
    await reader.writeEeprom(0x40, eeprom);
    const pin: string = await reader.inputPin();
    const sent: number = await reader.writeRaw(Buffer.from('60410126\x03'));
    const raw: Buffer = await reader.readRaw(sent, { timeout: 100 });
    await reader.changeKeys(2, 'A0A1A2A3A4A5', Buffer.alloc(6, 0xb0), { keyType: KeyType.A });
    await reader.changeAccess(2, 'FF078069', 'A0A1A2A3A4A5', 'B0B1B2B3B4B5', { force: false });
    return uid.length + pin.length + raw.length + (await reader.readValue(5)) + tovi.version();
  } catch (error) {
    if (error instanceof TrailerKeptError && !error.written) return error.kept.length;
    if (error instanceof ToviError && error.result === TOVI_E_NO_REPLY) return -1;
    if (error instanceof ToviError && error.step !== null) return error.step;
    if (error instanceof ToviError && error.status !== null) return error.status;
    throw error;
  } finally {
    await reader.close();
  }
}

export const report: string = accessReport(Buffer.from('FF078069', 'hex'));
