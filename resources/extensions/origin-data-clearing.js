try { localStorage.clear(); } catch (e) {}
try {
    for (const database of await indexedDB.databases())
        await new Promise(done => {
            const request = indexedDB.deleteDatabase(database.name);
            request.onsuccess = request.onerror = request.onblocked = () => done();
        });
} catch (e) {}
try { for (const key of await caches.keys()) await caches.delete(key); } catch (e) {}
return true;
